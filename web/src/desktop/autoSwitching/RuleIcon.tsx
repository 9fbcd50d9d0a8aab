// The small line icons of a rule card's buttons and its drag handle; decorative only.
export type RuleIconName = 'grip' | 'collapse' | 'expand' | 'duplicate' | 'delete';

const PATHS: Record<RuleIconName, string> = {
  grip: 'M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01',
  collapse: 'M6 15l6-6 6 6',
  expand: 'M6 9l6 6 6-6',
  duplicate: 'M9 9h10v10H9zM5 15V5h10',
  delete: 'M5 7h14M10 11v6M14 11v6M7 7l1 12h8l1-12M9.5 7V4.5h5V7',
};

export function RuleIcon({ name }: { name: RuleIconName }) {
  const grip = name === 'grip';
  return (
    <svg className="rule-icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <path
        d={PATHS[name]}
        fill="none"
        stroke="currentColor"
        strokeWidth={grip ? 3 : 1.7}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
