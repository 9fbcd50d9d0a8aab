// The heading and the lead line every view starts with; anything else of the header follows them.
import { memo, type ReactNode } from 'react';
import './ViewHeader.css';

export interface ViewHeaderProps {
  title: string;
  lead: string;
  children?: ReactNode;
}

export const ViewHeader = memo(function ViewHeader({ title, lead, children }: ViewHeaderProps) {
  return (
    <header className="view-header">
      <h1 className="view-header__title">{title}</h1>
      <p className="view-header__lead">{lead}</p>
      {children}
    </header>
  );
});
