// What the library page knows of each instance's game: idle, installing, running, or a failed launch.
import type { InstallProgress } from '../../bridge';

export type InstanceStatus =
  | { kind: 'idle' }
  | { kind: 'installing'; stage: string; current: number; total: number }
  | { kind: 'running' }
  | { kind: 'error'; message: string };

export type StatusMap = Readonly<Record<string, InstanceStatus>>;

export const IDLE: InstanceStatus = { kind: 'idle' };

export function statusOf(map: StatusMap, id: string): InstanceStatus {
  return Object.prototype.hasOwnProperty.call(map, id) ? map[id] : IDLE;
}

export function withStatus(map: StatusMap, id: string, status: InstanceStatus): StatusMap {
  return { ...map, [id]: status };
}

export function installing(p: Pick<InstallProgress, 'stage' | 'current' | 'total'>): InstanceStatus {
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return { kind: 'installing', stage: String(p.stage ?? ''), current: num(p.current), total: num(p.total) };
}

/** "libraries 2/5"; the count only while the total is known. */
export function stageText(status: { stage: string; current: number; total: number }): string {
  return status.total > 0 ? `${status.stage} ${status.current}/${status.total}` : status.stage;
}
