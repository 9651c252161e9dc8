// After a game ended with an error: the findings of the crash analysis, their repairs, the log's end, a restart.
import { useState } from 'react';
import { errorText, launcherApi } from '../../bridge';
import type { CrashAnalysis, CrashIssue, Instance } from '../../bridge';
import { oomRepairMaxMb } from '../../lib/format';
import Overlay from '../Overlay';

export interface CrashDialogProps {
  instance: Instance;
  analysis: CrashAnalysis;
  onClose: () => void;
  onRetry: () => void;
}

/** A finding is repairable when it has a repair: every kind but "unknown", a crashing mod only with its file. */
export function isRepairable(issue: CrashIssue): boolean {
  switch (issue.kind) {
    case 'missing_mod':
    case 'outdated_mod':
    case 'out_of_memory':
      return true;
    case 'crashing_mod':
      return !!issue.filename;
    default:
      return false;
  }
}

interface IssueText {
  icon: string;
  title: string;
  desc: string;
  button: string | null;
}

function gb1(mb: number): string {
  return (mb / 1024).toFixed(1);
}

export function issueText(issue: CrashIssue, instance: Instance): IssueText {
  switch (issue.kind) {
    case 'missing_mod':
      return {
        icon: '🧩',
        title: `Fehlende Mod: ${issue.mod_id}`,
        desc: issue.wanted_by
          ? `wird von "${issue.wanted_by}" benötigt`
          : 'wird von einer installierten Mod benötigt',
        button: 'Installieren',
      };
    case 'outdated_mod':
      return {
        icon: '↑',
        title: `Veraltete Mod: ${issue.mod_id}`,
        desc: `Hast ${issue.current_version ?? '?'}, gebraucht ${issue.required_version ?? 'neuere Version'}`,
        button: 'Updaten',
      };
    case 'crashing_mod':
      return {
        icon: '💥',
        title: `Mod stürzt ab: ${issue.mod_id ?? ''}`,
        desc: issue.reason ?? '',
        button: issue.filename ? 'Deaktivieren' : null,
      };
    case 'out_of_memory':
      return {
        icon: '⚡',
        title: 'Nicht genug RAM',
        desc: `Erhöht max RAM von ${gb1(instance.max_ram_mb)} GB auf ${gb1(oomRepairMaxMb(instance.max_ram_mb))} GB`,
        button: 'RAM erhöhen',
      };
    default:
      return {
        icon: '❓',
        title: 'Unbekannter Crash',
        desc: ((issue as { reason?: string | null }).reason ?? '').slice(0, 200),
        button: null,
      };
  }
}

/** Runs the repair of one finding; rejects with the text to show. */
async function repair(issue: CrashIssue, instance: Instance): Promise<void> {
  switch (issue.kind) {
    case 'missing_mod':
      if (!(await launcherApi.fixMissingMod(instance.id, issue.mod_id))) {
        throw new Error(`Mod "${issue.mod_id}" auf Modrinth nicht gefunden`);
      }
      return;
    case 'outdated_mod':
      if (!(await launcherApi.fixOutdatedMod(instance.id, issue.mod_id))) {
        throw new Error(`Kein passendes Update für "${issue.mod_id}" gefunden`);
      }
      return;
    case 'crashing_mod':
      if (!issue.filename) throw new Error('Keine Datei zu deaktivieren gefunden');
      await launcherApi.fixCrashingMod(instance.id, issue.filename);
      return;
    case 'out_of_memory':
      await launcherApi.fixOom(instance.id, oomRepairMaxMb(instance.max_ram_mb));
      return;
    default:
      throw new Error('Diesen Crash können wir nicht automatisch fixen');
  }
}

/** A failure the dialog raised itself reads "Error: ..."; a backend failure shows its text unchanged. */
function failureText(reason: unknown): string {
  return reason instanceof Error ? String(reason) : errorText(reason);
}

export default function CrashDialog({ instance, analysis, onClose, onRetry }: CrashDialogProps) {
  const [running, setRunning] = useState<number | null>(null);
  const [fixed, setFixed] = useState<ReadonlySet<number>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [showLog, setShowLog] = useState(false);

  const issues = Array.isArray(analysis.issues) ? analysis.issues : [];
  const repairable = issues.map((issue, i) => (isRepairable(issue) ? i : -1)).filter((i) => i >= 0);
  const allFixed = repairable.length > 0 && repairable.every((i) => fixed.has(i));

  const run = async (i: number) => {
    setRunning(i);
    setError(null);
    try {
      await repair(issues[i], instance);
      setFixed((prev) => new Set(prev).add(i));
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setRunning(null);
    }
  };

  let summary: string;
  if (issues.length === 0) summary = 'Konnte das Problem nicht automatisch erkennen.';
  else {
    summary = `${issues.length} Problem${issues.length === 1 ? '' : 'e'} erkannt`;
    if (repairable.length > 0) summary += ` · ${repairable.length} davon auto-fixbar`;
  }

  return (
    <Overlay>
      <div className="modal-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
        <div className="modal crash-modal" role="dialog" aria-label="Spiel ist abgestürzt">
          <div className="crash-head">
            <div className="crash-icon">⚠</div>
            <div>
              <h2>Spiel ist abgestürzt</h2>
              <div className="hint">{summary}</div>
            </div>
          </div>
          {error && <div className="error-box">{error}</div>}
          {issues.length > 0 ? (
            <div className="crash-issues">
              {issues.map((issue, i) => {
                const text = issueText(issue, instance);
                const done = fixed.has(i);
                return (
                  <div key={i} className={done ? 'crash-issue fixed' : 'crash-issue'} data-kind={issue.kind}>
                    <div className="crash-issue-icon">{text.icon}</div>
                    <div className="crash-issue-body">
                      <div className="crash-issue-title">{text.title}</div>
                      <div className="crash-issue-desc">{text.desc}</div>
                    </div>
                    {text.button !== null &&
                      (done ? (
                        <span className="tag release">✓ Gefixt</span>
                      ) : (
                        <button
                          type="button"
                          className="btn small-btn"
                          disabled={running === i}
                          onClick={() => void run(i)}
                        >
                          {running === i ? '...' : text.button}
                        </button>
                      ))}
                  </div>
                );
              })}
            </div>
          ) : (
            <p className="hint">
              Wir konnten kein bekanntes Muster im Crash-Report erkennen. Schau ins Log für Details.
            </p>
          )}
          <button type="button" className="advanced-toggle" onClick={() => setShowLog((v) => !v)}>
            {showLog ? '▾ Log einklappen' : '▸ Log anzeigen'}
          </button>
          {showLog && <pre className="crash-log">{analysis.raw_excerpt}</pre>}
          <div className="modal-actions">
            <button type="button" className="btn ghost" onClick={onClose}>
              Schließen
            </button>
            {allFixed ? (
              <button type="button" className="btn primary big" onClick={onRetry}>
                ▶ Erneut starten
              </button>
            ) : (
              <button type="button" className="btn primary" onClick={onRetry}>
                Trotzdem nochmal starten
              </button>
            )}
          </div>
        </div>
      </div>
    </Overlay>
  );
}
