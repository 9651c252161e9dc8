import { describe, expect, it } from 'vitest';
import { boxUvs, layoutOf, modelBoxes, type BoxSpec } from '../../src/lib/skinModel';

const FACES = ['+x', '-x', '+y', '-y', '+z', '-z'];

/** Each face's texture rectangle back in pixels: [left, top, right, bottom] as the face shows it. */
function pixelRects(spec: BoxSpec, w: number, h: number) {
  const uv = boxUvs(spec, w, h);
  return Object.fromEntries(
    FACES.map((f, i) => {
      const [u0, v0, u1, , , v1] = uv.slice(i * 8, i * 8 + 8);
      return [f, [u0 * w, (1 - v0) * h, u1 * w, (1 - v1) * h].map((n) => Math.round(n * 1000) / 1000)];
    }),
  );
}

const find = (boxes: BoxSpec[], part: string, overlay = false) =>
  boxes.find((b) => b.part === part && b.overlay === overlay)!;

describe('skin model', () => {
  it('tells the older layout by its half height', () => {
    expect([layoutOf(64, 64), layoutOf(64, 32), layoutOf(128, 64)]).toEqual(['modern', 'legacy', 'legacy']);
  });

  it('maps the head of a 64×64 skin', () => {
    expect(pixelRects(find(modelBoxes('modern', 'classic'), 'head'), 64, 64)).toEqual({
      '+x': [16, 8, 24, 16], // the figure's left side
      '-x': [0, 8, 8, 16],
      '+y': [8, 0, 16, 8],
      '-y': [16, 8, 24, 0], // upside down
      '+z': [8, 8, 16, 16], // the face
      '-z': [24, 8, 32, 16],
    });
  });

  it('has outer layers and own left limbs only in the 64×64 layout', () => {
    const modern = modelBoxes('modern', 'classic');
    const legacy = modelBoxes('legacy', 'classic');
    expect(modern.filter((b) => b.overlay).map((b) => b.part).sort()).toEqual(
      ['body', 'head', 'leftArm', 'leftLeg', 'rightArm', 'rightLeg'],
    );
    expect(legacy.filter((b) => b.overlay).map((b) => b.part)).toEqual(['head']);
    expect(find(modern, 'leftArm').uv).toEqual([32, 48]);
    expect(find(modern, 'leftLeg', true).uv).toEqual([0, 48]);
  });

  it('mirrors the right arm for the left one of a 64×32 skin, in 32-pixel-high texture units', () => {
    const left = pixelRects(find(modelBoxes('legacy', 'classic'), 'leftArm'), 64, 32);
    expect(left['+z']).toEqual([48, 20, 44, 32]); // the right arm's front, flipped
    expect(left['+x']).toEqual([44, 20, 40, 32]); // outer side from the right arm's outer side
    expect(left['-x']).toEqual([52, 20, 48, 32]);
    expect(boxUvs(find(modelBoxes('legacy', 'classic'), 'leftArm'), 64, 32)[1]).toBeCloseTo(1 - 20 / 32);
  });

  it('gives slim arms 3 pixels of width and texture', () => {
    const arm = find(modelBoxes('modern', 'slim'), 'rightArm');
    expect(arm.size).toEqual([3, 12, 4]);
    const r = pixelRects(arm, 64, 64);
    expect([r['+z'], r['+x'], r['-z']]).toEqual([[44, 20, 47, 32], [47, 20, 51, 32], [51, 20, 54, 32]]);
  });
});
