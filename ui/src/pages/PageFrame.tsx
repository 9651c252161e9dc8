// The frame every page sits in: the page column with its header.
import type { ReactNode } from 'react';
import type { PageId } from '../lib/pages';

export default function PageFrame({
  id,
  title,
  className,
  children,
}: {
  id: PageId;
  title: string;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div className={className ? `page ${className}` : 'page'} data-page={id}>
      <div className="page-header">
        <h1>{title}</h1>
      </div>
      {children}
    </div>
  );
}
