// The player model's boxes and where each face takes its pixels from in a skin texture.
// Free of three.js so the layout can be checked on its own.

export type SkinLayout = 'modern' | 'legacy'; // 64×64, or the older 64×32
export type ArmModel = 'classic' | 'slim';
export type PartName = 'head' | 'body' | 'rightArm' | 'leftArm' | 'rightLeg' | 'leftLeg';

/** A box of the model: its size in skin pixels and the texture corner its faces start at. */
export interface BoxSpec {
  part: PartName;
  overlay: boolean;
  size: [number, number, number]; // width, height, depth
  uv: [number, number];
  /** the texture is taken mirrored (the older layout's left limbs reuse the right ones) */
  mirror: boolean;
}

export function layoutOf(width: number, height: number): SkinLayout {
  return width > 0 && height * 2 === width ? 'legacy' : 'modern';
}

export function modelBoxes(layout: SkinLayout, arms: ArmModel): BoxSpec[] {
  const armW = arms === 'slim' ? 3 : 4;
  const box = (part: PartName, overlay: boolean, size: [number, number, number], uv: [number, number], mirror = false): BoxSpec => ({
    part,
    overlay,
    size,
    uv,
    mirror,
  });
  const limb: [number, number, number] = [4, 12, 4];
  const arm: [number, number, number] = [armW, 12, 4];
  const boxes: BoxSpec[] = [
    box('head', false, [8, 8, 8], [0, 0]),
    box('head', true, [8, 8, 8], [32, 0]),
    box('body', false, [8, 12, 4], [16, 16]),
    box('rightArm', false, arm, [40, 16]),
    box('rightLeg', false, limb, [0, 16]),
  ];
  if (layout === 'legacy') {
    boxes.push(box('leftArm', false, arm, [40, 16], true), box('leftLeg', false, limb, [0, 16], true));
    return boxes;
  }
  boxes.push(
    box('leftArm', false, arm, [32, 48]),
    box('leftLeg', false, limb, [16, 48]),
    box('body', true, [8, 12, 4], [16, 32]),
    box('rightArm', true, arm, [40, 32]),
    box('leftArm', true, arm, [48, 48]),
    box('rightLeg', true, limb, [0, 32]),
    box('leftLeg', true, limb, [0, 48]),
  );
  return boxes;
}

/** A rectangle of texture pixels; `flipY` turns it upside down on its face. */
export interface FaceRect {
  x: number;
  y: number;
  w: number;
  h: number;
  flipX: boolean;
  flipY: boolean;
}

/**
 * The six faces' rectangles in the order three.js builds a box: +x, -x, +y, -y, +z, -z.
 * The model faces +z, so +x is its left side and -x its right side.
 */
export function faceRects(spec: BoxSpec): FaceRect[] {
  const [w, h, d] = spec.size;
  const [u, v] = spec.uv;
  const r = (x: number, y: number, rw: number, rh: number, flipY = false): FaceRect => ({
    x,
    y,
    w: rw,
    h: rh,
    flipX: spec.mirror,
    flipY,
  });
  const right = r(u, v + d, d, h);
  const front = r(u + d, v + d, w, h);
  const left = r(u + d + w, v + d, d, h);
  const back = r(u + 2 * d + w, v + d, w, h);
  const top = r(u + d, v, w, d);
  const bottom = r(u + d + w, v, w, d, true);
  // mirrored, the two side faces change places as well
  return spec.mirror ? [right, left, top, bottom, front, back] : [left, right, top, bottom, front, back];
}

/** UV coordinates for a three.js box (4 corners per face: top-left, top-right, bottom-left, bottom-right). */
export function boxUvs(spec: BoxSpec, texWidth: number, texHeight: number): Float32Array {
  const out = new Float32Array(6 * 4 * 2);
  faceRects(spec).forEach((f, i) => {
    let u0 = f.x / texWidth;
    let u1 = (f.x + f.w) / texWidth;
    let vTop = 1 - f.y / texHeight;
    let vBottom = 1 - (f.y + f.h) / texHeight;
    if (f.flipX) [u0, u1] = [u1, u0];
    if (f.flipY) [vTop, vBottom] = [vBottom, vTop];
    out.set([u0, vTop, u1, vTop, u0, vBottom, u1, vBottom], i * 8);
  });
  return out;
}
