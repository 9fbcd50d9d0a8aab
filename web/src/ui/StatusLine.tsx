// A view's notice and error lines: nothing is drawn while the text is empty. Notices are announced
// politely, errors at once. `StatusLines` holds lines that sit above other controls in room kept
// for one line, so a line that appears or goes does not move what is under the pointer; with
// `bounded`, the room is two lines and never grows: a longer text is cut there, and its tooltip
// (and assistive technology) still has all of it.
import { createContext, useContext, type ReactNode } from 'react';
import './StatusLine.css';

export interface StatusLineProps {
  text: string;
  className?: string;
}

const InBoundedRoom = createContext(false);

function StatusLine({ kind, text, className }: StatusLineProps & { kind: 'notice' | 'error' }) {
  const bounded = useContext(InBoundedRoom);
  if (text === '') return null;
  return (
    <p
      className={`status-line status-line--${kind}${className ? ` ${className}` : ''}`}
      role={kind === 'notice' ? 'status' : 'alert'}
      title={bounded ? text : undefined}
    >
      {text}
    </p>
  );
}

export const NoticeLine = (props: StatusLineProps) => <StatusLine kind="notice" {...props} />;
export const ErrorLine = (props: StatusLineProps) => <StatusLine kind="error" {...props} />;

export function StatusLines({ className, bounded = false, children }: { className?: string; bounded?: boolean; children: ReactNode }) {
  return (
    <div className={`status-lines${bounded ? ' status-lines--bounded' : ''}${className ? ` ${className}` : ''}`}>
      <InBoundedRoom.Provider value={bounded}>{children}</InBoundedRoom.Provider>
    </div>
  );
}
