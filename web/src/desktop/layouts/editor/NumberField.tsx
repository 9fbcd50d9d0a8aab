// A labelled number field that reports numbers: an empty field reads as 0, and a half-typed entry
// the browser cannot read yet (a lone "-") reports nothing, so it is not replaced while typing.
import { useId } from 'react';
import '../../../ui/TextField.css';

export interface NumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onValue(value: number): void;
  disabled?: boolean;
  className?: string;
}

export function numberFieldValue(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

export function NumberField({ label, value, min, max, onValue, disabled, className }: NumberFieldProps) {
  const id = useId();
  return (
    <div className={`text-field${className ? ` ${className}` : ''}`}>
      <label className="text-field__label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="text-field__input"
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        value={Number.isFinite(value) ? String(value) : ''}
        disabled={disabled}
        onChange={(event) => {
          if (event.target.validity.badInput) return;
          onValue(numberFieldValue(event.target.value));
        }}
      />
    </div>
  );
}
