// The game log the library page keeps: the newest lines of every instance together.
import type { LogLine } from '../bridge';

export const LOG_CAP = 500;

export interface LogEntry extends LogLine {
  /** increasing number of arrival, a stable key for the line's element */
  seq: number;
}

/** The buffer with the line appended, cut to its newest `cap` entries; the input stays unchanged. */
export function appendLog(buffer: readonly LogEntry[], line: LogLine, cap: number = LOG_CAP): LogEntry[] {
  const seq = buffer.length > 0 ? buffer[buffer.length - 1].seq + 1 : 0;
  const next = [...buffer, { instance_id: line.instance_id, stream: line.stream, line: line.line, seq }];
  return next.length > cap ? next.slice(next.length - cap) : next;
}
