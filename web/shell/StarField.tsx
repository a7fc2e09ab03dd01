// The dark theme's sky behind every view: 120 twinkling stars and one comet that
// crosses now and then. Drawn on one canvas; it sleeps while the page is hidden.
import { useEffect, useRef } from 'preact/hooks';

export const STAR_COUNT = 120;
/** Comet speed in pixels per millisecond. */
export const COMET_SPEED = 0.3;

interface Star {
  x: number; // 0..1 of the width
  y: number; // 0..1 of the height
  r: number;
  base: number;
  amp: number;
  rate: number;
  phase: number;
  tint: string;
}

interface Comet {
  x: number;
  y: number;
  dx: number;
  dy: number;
  tail: number;
  /** Time the comet may start its next crossing. */
  restUntil: number;
  active: boolean;
}

/** A small deterministic generator, so the sky is the same on every start. */
function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let x = Math.imul(s ^ (s >>> 15), 1 | s);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

const TINTS = ['255,255,255', '214,236,255', '190,225,255', '255,240,214'];

export function makeStars(count = STAR_COUNT, seed = 7): Star[] {
  const rand = rng(seed);
  return Array.from({ length: count }, () => {
    const bright = rand() < 0.12;
    return {
      x: rand(),
      y: rand(),
      r: bright ? 0.9 + rand() * 0.7 : 0.35 + rand() * 0.6,
      base: bright ? 0.7 : 0.25 + rand() * 0.4,
      amp: 0.1 + rand() * 0.3,
      rate: 0.0004 + rand() * 0.0012,
      phase: rand() * Math.PI * 2,
      tint: TINTS[Math.floor(rand() * TINTS.length)] ?? TINTS[0]!,
    };
  });
}

function launch(comet: Comet, w: number, h: number, rand: () => number): void {
  // Enter from the upper edge or the left, heading down and right at a shallow angle.
  const angle = (18 + rand() * 16) * (Math.PI / 180);
  comet.dx = Math.cos(angle) * COMET_SPEED;
  comet.dy = Math.sin(angle) * COMET_SPEED;
  if (rand() < 0.6) {
    comet.x = rand() * w * 0.7;
    comet.y = -20;
  } else {
    comet.x = -20;
    comet.y = rand() * h * 0.45;
  }
  comet.tail = 140 + rand() * 90;
  comet.active = true;
}

export function StarField() {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx) return;
    const stars = makeStars();
    const rand = rng(Date.now() & 0xffff);
    const comet: Comet = { x: 0, y: 0, dx: 0, dy: 0, tail: 160, restUntil: performance.now() + 2600, active: false };
    let reduced = false;
    try {
      reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch {
      /* motion allowed */
    }
    let w = 0;
    let h = 0;
    let frame = 0;
    let last = performance.now();

    const resize = () => {
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      w = el.clientWidth || window.innerWidth;
      h = el.clientHeight || window.innerHeight;
      el.width = Math.round(w * dpr);
      el.height = Math.round(h * dpr);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    };

    const draw = (now: number) => {
      const dt = Math.min(64, now - last);
      last = now;
      ctx.clearRect(0, 0, w, h);
      for (const s of stars) {
        const a = reduced ? s.base : Math.max(0.05, Math.min(1, s.base + Math.sin(now * s.rate + s.phase) * s.amp));
        ctx.fillStyle = `rgba(${s.tint},${a.toFixed(3)})`;
        ctx.beginPath();
        ctx.arc(s.x * w, s.y * h, s.r, 0, Math.PI * 2);
        ctx.fill();
        if (s.r > 1.1) {
          ctx.fillStyle = `rgba(${s.tint},${(a * 0.12).toFixed(3)})`;
          ctx.beginPath();
          ctx.arc(s.x * w, s.y * h, s.r * 3.2, 0, Math.PI * 2);
          ctx.fill();
        }
      }
      if (reduced) return;
      if (!comet.active && now >= comet.restUntil) launch(comet, w, h, rand);
      if (comet.active) {
        comet.x += comet.dx * dt;
        comet.y += comet.dy * dt;
        const len = Math.hypot(comet.dx, comet.dy);
        const tx = comet.x - (comet.dx / len) * comet.tail;
        const ty = comet.y - (comet.dy / len) * comet.tail;
        const grad = ctx.createLinearGradient(comet.x, comet.y, tx, ty);
        grad.addColorStop(0, 'rgba(220,242,255,0.85)');
        grad.addColorStop(0.25, 'rgba(150,210,255,0.28)');
        grad.addColorStop(1, 'rgba(120,190,255,0)');
        ctx.strokeStyle = grad;
        ctx.lineWidth = 1.2;
        ctx.lineCap = 'round';
        ctx.beginPath();
        ctx.moveTo(comet.x, comet.y);
        ctx.lineTo(tx, ty);
        ctx.stroke();
        const head = ctx.createRadialGradient(comet.x, comet.y, 0, comet.x, comet.y, 6);
        head.addColorStop(0, 'rgba(240,250,255,0.95)');
        head.addColorStop(1, 'rgba(160,215,255,0)');
        ctx.fillStyle = head;
        ctx.beginPath();
        ctx.arc(comet.x, comet.y, 6, 0, Math.PI * 2);
        ctx.fill();
        if (tx > w + 20 || ty > h + 20) {
          comet.active = false;
          comet.restUntil = now + 9000 + rand() * 9000;
        }
      }
    };

    const loop = (now: number) => {
      draw(now);
      frame = requestAnimationFrame(loop);
    };
    const onVisibility = () => {
      cancelAnimationFrame(frame);
      if (document.visibilityState !== 'hidden' && !reduced) {
        last = performance.now();
        frame = requestAnimationFrame(loop);
      }
    };

    resize();
    draw(performance.now());
    if (!reduced) frame = requestAnimationFrame(loop);
    const onResize = () => {
      resize();
      draw(performance.now());
    };
    window.addEventListener('resize', onResize);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  return <canvas ref={canvas} class="hcy-starfield" aria-hidden="true" />;
}
