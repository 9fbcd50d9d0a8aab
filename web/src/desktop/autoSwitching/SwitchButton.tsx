// An on/off switch of the Auto-switching view: a button with the switch role that announces its
// state, with the state's text beside it.
import './SwitchButton.css';

export interface SwitchButtonProps {
  label: string;
  on: boolean;
  onText: string;
  offText: string;
  disabled?: boolean;
  onToggle(): void;
}

export function SwitchButton({ label, on, onText, offText, disabled, onToggle }: SwitchButtonProps) {
  return (
    <span className={`switch-button${on ? ' switch-button--on' : ''}`}>
      <button
        type="button"
        role="switch"
        className="switch-button__track"
        aria-checked={on}
        aria-label={label}
        disabled={disabled}
        onClick={onToggle}
      >
        <span className="switch-button__thumb" aria-hidden="true" />
      </button>
      <span className="switch-button__state">{on ? onText : offText}</span>
    </span>
  );
}
