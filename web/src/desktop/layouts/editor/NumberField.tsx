// Labelled number fields. `NumberTextField` hands on the text and whether the browser could read
// it as a number at all (it gives an empty value for "1e999" or a lone "-"); `NumberField` reports
// numbers, an empty field reading as 0, and reports nothing for a half-typed entry, so it is not
// replaced while typing.
import { useId } from 'react';
import '../../../ui/TextField.css';

interface FieldFrameProps {
  label: string;
  min: number;
  max: number;
  disabled?: boolean;
  className?: string;
}

export interface NumberTextFieldProps extends FieldFrameProps {
  text: string;
  onText(text: string, unreadable: boolean): void;
}

export function NumberTextField({ label, text, min, max, onText, disabled, className }: NumberTextFieldProps) {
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
        value={text}
        disabled={disabled}
        onChange={(event) => onText(event.target.value, event.target.validity.badInput)}
      />
    </div>
  );
}

export function numberFieldValue(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

export interface NumberFieldProps extends FieldFrameProps {
  value: number;
  onValue(value: number): void;
}

export function NumberField({ value, onValue, ...frame }: NumberFieldProps) {
  return (
    <NumberTextField
      {...frame}
      text={Number.isFinite(value) ? String(value) : ''}
      onText={(text, unreadable) => {
        if (!unreadable) onValue(numberFieldValue(text));
      }}
    />
  );
}
