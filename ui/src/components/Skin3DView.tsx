// The skin as a turning 3-D figure. Loaded as a chunk of its own: three.js comes only with it.
import { useEffect, useRef } from 'react';
import { SkinViewer } from '../lib/skinViewer';

export interface Skin3DViewProps {
  /** a web address or a data URL */
  skinUrl: string;
  /** "slim" selects the slim arms, anything else the classic ones */
  variant?: string;
  width?: number;
  height?: number;
}

const ZOOM = 0.8;

/** Drawing pauses while the document is hidden or the window lacks the focus. */
function shouldPause(): boolean {
  return document.hidden || !document.hasFocus();
}

export default function Skin3DView({ skinUrl, variant, width = 280, height = 380 }: Skin3DViewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const viewerRef = useRef<SkinViewer | null>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let viewer: SkinViewer;
    try {
      viewer = new SkinViewer(canvas, { width, height, zoom: ZOOM });
    } catch {
      return; // no viewer: the canvas stays empty
    }
    viewer.animationSpeed = 0.5;
    viewer.autoRotateSpeed = 0.4;
    viewerRef.current = viewer;
    const update = () => {
      viewer.paused = shouldPause();
    };
    update();
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
      document.removeEventListener('visibilitychange', update);
      viewerRef.current = null;
      viewer.dispose();
      // Release the drawing context once the canvas has left the page (a remount keeps it).
      setTimeout(() => {
        if (canvas.isConnected) return;
        const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
        gl?.getExtension('WEBGL_lose_context')?.loseContext();
      }, 0);
    };
    // the viewer is made once per mounting; the size is that of the first render
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    viewerRef.current?.loadSkin(skinUrl, variant === 'slim' ? 'slim' : 'classic').catch(() => undefined);
  }, [skinUrl, variant]);

  return <canvas ref={canvasRef} className="skin3d-canvas" width={width} height={height} />;
}
