// A turning, walking player figure on three.js, textured from a skin image.
import {
  AmbientLight,
  BoxGeometry,
  Clock,
  DirectionalLight,
  DoubleSide,
  Float32BufferAttribute,
  FrontSide,
  Group,
  Mesh,
  MeshLambertMaterial,
  NearestFilter,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Texture,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { boxUvs, layoutOf, modelBoxes, type ArmModel, type BoxSpec, type PartName } from './skinModel';

export interface SkinViewerOptions {
  width: number;
  height: number;
  /** 1 shows the whole figure snugly; smaller values step back */
  zoom: number;
}

const FOV = 40;
const FIT_HEIGHT = 36; // the figure is 32 pixels tall, plus a margin

/** Pivots in skin pixels, feet at y = -16; each box hangs from its pivot by `offset`. */
const JOINTS: Record<PartName, { pivot: (armW: number) => [number, number, number]; offset: (armW: number) => [number, number, number] }> = {
  head: { pivot: () => [0, 8, 0], offset: () => [0, 4, 0] },
  body: { pivot: () => [0, 2, 0], offset: () => [0, 0, 0] },
  // the figure faces +z, so its right side is -x
  rightArm: { pivot: (w) => [-(4 + w / 2), 6, 0], offset: () => [0, -4, 0] },
  leftArm: { pivot: (w) => [4 + w / 2, 6, 0], offset: () => [0, -4, 0] },
  rightLeg: { pivot: () => [-2, -4, 0], offset: () => [0, -6, 0] },
  leftLeg: { pivot: () => [2, -4, 0], offset: () => [0, -6, 0] },
};

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    if (!url.startsWith('data:')) img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(`skin image did not load: ${url}`));
    img.src = url;
  });
}

export class SkinViewer {
  /** speed factor of the walking animation (1 = normal) */
  animationSpeed = 1;
  /** automatic turning about the vertical axis, radians per second */
  autoRotateSpeed = 0;

  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera: PerspectiveCamera;
  private readonly controls: OrbitControls;
  private readonly player = new Group();
  private readonly parts = new Map<PartName, Group>();
  private readonly clock = new Clock(false);
  private texture: Texture | null = null;
  private materials: MeshLambertMaterial[] = [];
  private meshes: Mesh[] = [];
  private frame = 0;
  private walkTime = 0;
  private dragging = false;
  private isPaused = false;
  private disposed = false;
  private loads = 0;

  constructor(canvas: HTMLCanvasElement, options: SkinViewerOptions) {
    this.renderer = new WebGLRenderer({ canvas, antialias: true, alpha: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setSize(options.width, options.height);
    this.renderer.setClearColor(0x000000, 0);

    this.camera = new PerspectiveCamera(FOV, options.width / options.height, 1, 1000);
    const fit = FIT_HEIGHT / 2 / Math.tan((FOV / 2) * (Math.PI / 180));
    this.camera.position.set(0, 2, fit / Math.max(options.zoom, 0.05));

    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enablePan = false;
    this.controls.minDistance = 20;
    this.controls.maxDistance = 140;
    this.controls.addEventListener('start', this.onDragStart);
    this.controls.addEventListener('end', this.onDragEnd);
    this.controls.addEventListener('change', this.onControlsChange);

    this.scene.add(new AmbientLight(0xffffff, 1.9));
    const sun = new DirectionalLight(0xffffff, 1.3);
    sun.position.set(12, 20, 16);
    this.scene.add(sun);

    this.player.visible = false; // until a skin has loaded
    for (const name of Object.keys(JOINTS) as PartName[]) {
      const g = new Group();
      this.parts.set(name, g);
      this.player.add(g);
    }
    this.scene.add(this.player);
    this.start();
  }

  get paused(): boolean {
    return this.isPaused;
  }

  set paused(value: boolean) {
    if (this.disposed || value === this.isPaused) return;
    this.isPaused = value;
    if (value) this.stop();
    else this.start();
  }

  /** Loads a skin image (address or data URL); the layout follows the image's size. */
  async loadSkin(url: string, arms: ArmModel): Promise<void> {
    const ticket = ++this.loads;
    const img = await loadImage(url);
    if (this.disposed || ticket !== this.loads) return;
    const texture = new Texture(img);
    texture.magFilter = NearestFilter;
    texture.minFilter = NearestFilter;
    texture.generateMipmaps = false;
    texture.colorSpace = SRGBColorSpace;
    texture.needsUpdate = true;
    this.build(texture, img.naturalWidth, img.naturalHeight, arms);
    this.player.visible = true;
    if (this.isPaused) this.draw(); // show the new picture once even while paused
  }

  dispose(): void {
    if (this.disposed) return;
    this.stop();
    this.disposed = true;
    this.controls.removeEventListener('start', this.onDragStart);
    this.controls.removeEventListener('end', this.onDragEnd);
    this.controls.removeEventListener('change', this.onControlsChange);
    this.controls.dispose();
    this.clearModel();
    this.renderer.dispose();
  }

  private build(texture: Texture, width: number, height: number, arms: ArmModel) {
    this.clearModel();
    this.texture = texture;
    const inner = new MeshLambertMaterial({ map: texture, side: FrontSide });
    const outer = new MeshLambertMaterial({ map: texture, side: DoubleSide, transparent: true, alphaTest: 1e-5 });
    this.materials = [inner, outer];
    const armW = arms === 'slim' ? 3 : 4;
    for (const spec of modelBoxes(layoutOf(width, height), arms)) {
      const mesh = this.boxMesh(spec, width, height, spec.overlay ? outer : inner);
      const joint = JOINTS[spec.part];
      mesh.position.set(...joint.offset(armW));
      const g = this.parts.get(spec.part)!;
      g.position.set(...joint.pivot(armW));
      g.add(mesh);
      this.meshes.push(mesh);
    }
  }

  private boxMesh(spec: BoxSpec, texW: number, texH: number, material: MeshLambertMaterial): Mesh {
    const grow = spec.overlay ? (spec.part === 'head' ? 1 : 0.5) : 0;
    const [w, h, d] = spec.size;
    const geometry = new BoxGeometry(w + grow, h + grow, d + grow);
    geometry.setAttribute('uv', new Float32BufferAttribute(boxUvs(spec, texW, texH), 2));
    return new Mesh(geometry, material);
  }

  private clearModel() {
    for (const mesh of this.meshes) {
      mesh.removeFromParent();
      mesh.geometry.dispose();
    }
    this.meshes = [];
    for (const m of this.materials) m.dispose();
    this.materials = [];
    this.texture?.dispose();
    this.texture = null;
  }

  private start() {
    if (this.disposed || this.frame !== 0) return;
    this.clock.start();
    this.frame = requestAnimationFrame(this.tick);
  }

  private stop() {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.clock.stop();
  }

  private readonly tick = () => {
    this.frame = 0;
    if (this.disposed || this.isPaused) return;
    const dt = Math.min(this.clock.getDelta(), 0.1);
    this.animate(dt);
    this.draw();
    this.frame = requestAnimationFrame(this.tick);
  };

  private animate(dt: number) {
    this.walkTime += dt * this.animationSpeed;
    const swing = Math.sin(this.walkTime * 6) * 0.6;
    this.parts.get('rightLeg')!.rotation.x = swing;
    this.parts.get('leftLeg')!.rotation.x = -swing;
    this.parts.get('rightArm')!.rotation.x = -swing;
    this.parts.get('leftArm')!.rotation.x = swing;
    const head = this.parts.get('head')!;
    head.position.y = 8 + Math.abs(Math.sin(this.walkTime * 6)) * 0.4;
    head.rotation.x = Math.sin(this.walkTime * 3) * 0.06;
    if (!this.dragging) this.player.rotation.y += this.autoRotateSpeed * dt;
  }

  private draw() {
    this.renderer.render(this.scene, this.camera);
  }

  private readonly onDragStart = () => {
    this.dragging = true;
  };

  private readonly onDragEnd = () => {
    this.dragging = false;
  };

  private readonly onControlsChange = () => {
    if (this.isPaused && !this.disposed) this.draw();
  };
}
