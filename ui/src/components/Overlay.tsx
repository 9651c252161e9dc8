// Dialogs are drawn on the body. A page's entry animation gives the page a transform, which makes the page the
// frame of a fixed backdrop: a dialog opened during it sat off centre, partly out of the window, and jumped when
// the animation ended.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

export default function Overlay({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}
