// A view's notice and error lines: nothing is drawn while the text is empty. Notices are announced
// politely, errors at once. `StatusLines` holds lines that sit above other controls in room kept
// for one line, so a line that appears or goes does not move what is under the pointer.
import type { ReactNode } from 'react';
import './StatusLine.css';

export interface StatusLineProps {
  text: string;
  className?: string;
}

function StatusLine({ kind, text, className }: StatusLineProps & { kind: 'notice' | 'error' }) {
  if (text === '') return null;
  return (
    <p className={`status-line status-line--${kind}${className ? ` ${className}` : ''}`} role={kind === 'notice' ? 'status' : 'alert'}>
      {text}
    </p>
  );
}

export const NoticeLine = (props: StatusLineProps) => <StatusLine kind="notice" {...props} />;
export const ErrorLine = (props: StatusLineProps) => <StatusLine kind="error" {...props} />;

export function StatusLines({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={`status-lines${className ? ` ${className}` : ''}`}>{children}</div>;
}
