// A view's notice and error lines: nothing is drawn while the text is empty. Notices are announced
// politely, errors at once.
import './StatusLine.css';

export interface StatusLineProps {
  text: string;
  className?: string;
}

export function NoticeLine({ text, className }: StatusLineProps) {
  if (text === '') return null;
  return (
    <p className={`status-line status-line--notice${className ? ` ${className}` : ''}`} role="status">
      {text}
    </p>
  );
}

export function ErrorLine({ text, className }: StatusLineProps) {
  if (text === '') return null;
  return (
    <p className={`status-line status-line--error${className ? ` ${className}` : ''}`} role="alert">
      {text}
    </p>
  );
}
