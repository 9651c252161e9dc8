// Six rows per page, and the pager under them.

export const PAGE_SIZE = 6;

export function pageCount(items: number): number {
  return Math.ceil(items / PAGE_SIZE);
}

/** The page index held between 0 and the last page. */
export function clampPage(page: number, items: number): number {
  return Math.max(0, Math.min(page, pageCount(items) - 1));
}

export function Pager({ page, pages, onPage }: { page: number; pages: number; onPage: (page: number) => void }) {
  if (pages <= 1) return null;
  return (
    <div className="mods-pager">
      <button type="button" className="btn small-btn ghost" disabled={page === 0} onClick={() => onPage(page - 1)}>
        ‹ Zurück
      </button>
      <div className="mods-pager-dots">
        {Array.from({ length: pages }, (_, i) => (
          <button
            key={i}
            type="button"
            className={i === page ? 'mods-pager-dot active' : 'mods-pager-dot'}
            title={`Seite ${i + 1}`}
            onClick={() => onPage(i)}
          />
        ))}
      </div>
      <span className="mods-pager-info">
        {page + 1} / {pages}
      </span>
      <button
        type="button"
        className="btn small-btn ghost"
        disabled={page === pages - 1}
        onClick={() => onPage(page + 1)}
      >
        Weiter ›
      </button>
    </div>
  );
}
