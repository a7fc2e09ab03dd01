// The sky behind the path, drawn each frame with WebGL: a gradient sky, the member's sun (its hue
// from the seed) growing with the day's progress and blooming when the path is complete, and in
// the dark theme seeded stars. Progress and bloom ease towards their targets; the drawing is
// at most 1.5 device pixels per CSS pixel. Without hardware graphics (no WebGL, WebGL drawn by a
// software rasteriser, or a sky that cannot keep 20 frames a second, which would take the page's
// frames) the page keeps its gradient sun.

/** Rates at which the drawn values approach their targets, per second. */
export const PROGRESS_RATE = 2.4;
export const BLOOM_RATE = 1.6;
export const MAX_PIXEL_RATIO = 1.5;
/** Fewer frames a second than this over the first two seconds: the drawing takes the page's frames. */
export const MIN_FPS = 20;
export const TRIAL_MS = 2000;

/** Whether `frames` drawn in the trial's `ms` are too few to keep drawing. */
export function tooSlow(frames: number, ms: number): boolean {
  return (frames * 1000) / ms < MIN_FPS;
}

/** `now` eased towards `target` over `dt` seconds at `rate` per second. */
export function easeToward(now: number, target: number, rate: number, dt: number): number {
  return target + (now - target) * Math.exp(-rate * Math.max(0, dt));
}

/** The drawing's size in device pixels for a box of `width` × `height` CSS pixels. */
export function drawingSize(width: number, height: number, devicePixelRatio: number): { w: number; h: number } {
  const k = Math.min(MAX_PIXEL_RATIO, devicePixelRatio > 0 ? devicePixelRatio : 1);
  return { w: Math.max(1, Math.round(width * k)), h: Math.max(1, Math.round(height * k)) };
}

/** The sun's colour for the seed: a warm hue between 28° and 58°, as the gradient sun's. */
export function sunColour(seed: number): [number, number, number] {
  const h = (28 + seed * 30) / 360;
  const s = 0.95;
  const l = 0.62;
  const q = l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
}

const VERTEX = `
attribute vec2 a;
void main() { gl_Position = vec4(a, 0.0, 1.0); }
`;

const FRAGMENT = `
precision mediump float;
uniform vec2 u_res;
uniform float u_time;
uniform float u_progress;
uniform float u_bloom;
uniform float u_seed;
uniform float u_light;
uniform vec3 u_sun;

float hash(vec2 p) {
  return fract(sin(dot(p, vec2(127.1, 311.7)) + u_seed * 91.7) * 43758.5453);
}

void main() {
  vec2 uv = gl_FragCoord.xy / u_res;
  float aspect = u_res.x / u_res.y;
  vec3 darkTop = vec3(0.02, 0.03, 0.10);
  vec3 darkLow = mix(vec3(0.10, 0.07, 0.19), vec3(0.28, 0.14, 0.20), u_progress);
  vec3 lightTop = vec3(0.86, 0.92, 0.97);
  vec3 lightLow = mix(vec3(0.95, 0.91, 0.86), vec3(1.0, 0.88, 0.74), u_progress);
  vec3 top = mix(darkTop, lightTop, u_light);
  vec3 low = mix(darkLow, lightLow, u_light);
  vec3 col = mix(low, top, smoothstep(0.0, 1.0, uv.y));

  // Stars, dark theme only, fading as the sun rises.
  vec2 cell = floor(uv * vec2(aspect, 1.0) * 42.0);
  float star = step(0.985, hash(cell));
  float twinkle = 0.6 + 0.4 * sin(u_time * (1.0 + hash(cell + 7.0) * 2.0) + hash(cell) * 6.28);
  vec2 inCell = fract(uv * vec2(aspect, 1.0) * 42.0) - 0.5;
  float dot_ = smoothstep(0.16, 0.0, length(inCell));
  col += vec3(0.9, 0.95, 1.0) * star * dot_ * twinkle * (1.0 - u_light) * (1.0 - 0.6 * u_progress);

  // The sun, its glow and slow rays.
  vec2 d = (uv - vec2(0.5, 0.85)) * vec2(aspect, 1.0);
  float r = length(d);
  float size = 0.11 * (0.7 + 0.3 * u_progress) * (1.0 + 0.45 * u_bloom);
  float core = smoothstep(size, size * 0.55, r);
  float glow = exp(-r / (size * (1.4 + 1.6 * u_bloom))) * (0.35 + 0.65 * u_progress);
  float rays = (0.5 + 0.5 * sin(atan(d.y, d.x) * 9.0 + u_time * 0.35 + u_seed * 6.28)) * exp(-r * 4.0) * 0.25 * u_bloom;
  col += u_sun * (glow * (0.55 + 0.45 * u_bloom) + rays);
  vec3 disc = mix(u_sun, vec3(1.0, 0.97, 0.88), 0.55 - 0.2 * u_light);
  col = mix(col, disc, core * (0.75 + 0.25 * u_progress));
  gl_FragColor = vec4(col, 1.0);
}
`;

export interface SkyTarget {
  progress: number;
  bloom: number;
  light: boolean;
}

export interface Sky {
  /** The values the sky moves towards. */
  aim(target: SkyTarget): void;
  stop(): void;
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const s = gl.createShader(type);
  if (!s) return null;
  gl.shaderSource(s, source);
  gl.compileShader(s);
  return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
}

/** Whether the context draws on the graphics card: a software rasteriser is no hardware. */
export function hardware(gl: WebGLRenderingContext): boolean {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  return !/llvmpipe|softpipe|swiftshader|swrast|software/i.test(renderer);
}

/**
 * Starts drawing on `canvas`; null without hardware WebGL, so the gradient sun stays. After its
 * first two seconds `judged` says whether it keeps up; a sky that does not has stopped.
 */
export function startSky(
  canvas: HTMLCanvasElement,
  seed: number,
  first: SkyTarget,
  judged: (keepsUp: boolean) => void,
): Sky | null {
  let gl: WebGLRenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl', {
      antialias: false,
      alpha: false,
      powerPreference: 'low-power',
      failIfMajorPerformanceCaveat: true,
    });
  } catch {
    gl = null;
  }
  if (!gl || !hardware(gl)) return null;
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
  const program = gl.createProgram();
  if (!vs || !fs || !program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const a = gl.getAttribLocation(program, 'a');
  gl.enableVertexAttribArray(a);
  gl.vertexAttribPointer(a, 2, gl.FLOAT, false, 0, 0);
  const u = (name: string) => gl!.getUniformLocation(program, name);
  const res = u('u_res');
  const time = u('u_time');
  const progress = u('u_progress');
  const bloom = u('u_bloom');
  const light = u('u_light');
  gl.uniform1f(u('u_seed'), seed);
  gl.uniform3fv(u('u_sun'), sunColour(seed));

  let target = first;
  let shown = { progress: first.progress, bloom: first.bloom };
  let last = 0;
  let frame = 0;
  let began = -1;
  let drawn = 0;
  const stop = () => {
    cancelAnimationFrame(frame);
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  };
  const draw = (at: number) => {
    frame = requestAnimationFrame(draw);
    if (began < 0) began = at;
    else if (drawn >= 0 && at - began >= TRIAL_MS) {
      const keepsUp = !tooSlow(drawn, at - began);
      drawn = -1;
      judged(keepsUp);
      if (!keepsUp) return stop();
    }
    if (drawn >= 0) drawn++;
    const g = gl!;
    const dt = last ? (at - last) / 1000 : 0;
    last = at;
    shown = {
      progress: easeToward(shown.progress, target.progress, PROGRESS_RATE, dt),
      bloom: easeToward(shown.bloom, target.bloom, BLOOM_RATE, dt),
    };
    const { w, h } = drawingSize(canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    g.viewport(0, 0, w, h);
    g.uniform2f(res, w, h);
    g.uniform1f(time, at / 1000);
    g.uniform1f(progress, shown.progress);
    g.uniform1f(bloom, shown.bloom);
    g.uniform1f(light, target.light ? 1 : 0);
    g.drawArrays(g.TRIANGLES, 0, 3);
  };
  frame = requestAnimationFrame(draw);
  return {
    aim(next) {
      target = next;
    },
    stop,
  };
}
