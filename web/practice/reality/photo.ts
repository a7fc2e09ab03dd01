// A picked photo made ready for upload: decoded, scaled so its longer side is at most 1,400 px
// (never enlarged) and re-encoded as JPEG at quality 0.82, as base64 without a data-URL prefix.
import { PHOTO_QUALITY, scaledSize } from './model';

export interface PreparedPhoto {
  base64: string;
  mime: 'image/jpeg';
  width: number;
  height: number;
}

function decode(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  const img = new Image();
  img.src = url;
  return img.decode().then(
    () => {
      URL.revokeObjectURL(url);
      return img;
    },
    (err: unknown) => {
      URL.revokeObjectURL(url);
      throw err;
    },
  );
}

function toBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** The photo ready to send, or null when it cannot be read or encoded. */
export async function preparePhoto(file: Blob): Promise<PreparedPhoto | null> {
  try {
    const img = await decode(file);
    const { width, height } = scaledSize(img.naturalWidth, img.naturalHeight);
    if (width < 1 || height < 1) return null;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.drawImage(img, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) =>
      canvas.toBlob(resolve, 'image/jpeg', PHOTO_QUALITY),
    );
    if (!blob) return null;
    return { base64: await toBase64(blob), mime: 'image/jpeg', width, height };
  } catch {
    return null;
  }
}
