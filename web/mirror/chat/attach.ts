// Pictures attached to a question: each is decoded and redrawn as JPEG twice, once to send
// (longest side 1,600 px, quality 0.87) and once as the preview kept on screen (420 px, 0.72);
// a PNG is laid on white first, since JPEG has no transparency.

export interface Attachment {
  b64: string;
  mime: 'image/jpeg';
  preview: string;
}

export const MAX_ATTACHMENTS = 4;
const SENT = { side: 1600, quality: 0.87 };
const PREVIEW = { side: 420, quality: 0.72 };

/** The size that fits within `max` on its longest side, never enlarged. */
export function fitWithin(width: number, height: number, max: number): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/** The attachments after adding `more`, at most four in all. */
export function withAdded<T>(current: readonly T[], more: readonly T[]): T[] {
  return [...current, ...more].slice(0, MAX_ATTACHMENTS);
}

function draw(image: ImageBitmap, opaque: boolean, o: { side: number; quality: number }): string {
  const { width, height } = fitWithin(image.width, image.height, o.side);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d')!;
  if (opaque) {
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
  }
  ctx.drawImage(image, 0, 0, width, height);
  return canvas.toDataURL('image/jpeg', o.quality);
}

/** The picture ready to send and show, or null when it cannot be decoded. */
export async function prepare(file: Blob): Promise<Attachment | null> {
  try {
    const image = await createImageBitmap(file);
    const png = file.type === 'image/png';
    const sent = draw(image, png, SENT);
    const preview = draw(image, png, PREVIEW);
    image.close();
    const b64 = sent.slice(sent.indexOf(',') + 1);
    return b64 ? { b64, mime: 'image/jpeg', preview } : null;
  } catch {
    return null;
  }
}
