// Labelled number fields. `NumberTextField` hands on the text and whether the browser could read
// it as a number at all (it gives an empty value for "1e999" or a lone "-"); `NumberField` reports
// numbers, an empty field reading as 0, and reports nothing for a half-typed entry. While it has
// the focus it shows what is typed, so a value that its owner clamps ("2" on the way to "24") does
// not replace the text under the cursor.
import { useId, type InputHTMLAttributes } from 'react';
import { useTypedText } from '../../../ui/useTypedText';
import '../../../ui/field.css';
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
  inputProps?: Pick<InputHTMLAttributes<HTMLInputElement>, 'onFocus' | 'onBlur' | 'onKeyDown'>;
}

export function NumberTextField({ label, text, min, max, onText, disabled, className, inputProps }: NumberTextFieldProps) {
  const id = useId();
  return (
    <div className={`text-field${className ? ` ${className}` : ''}`}>
      <label className="text-field__label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="field-control text-field__input"
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        value={text}
        disabled={disabled}
        onChange={(event) => onText(event.target.value, event.target.validity.badInput)}
        {...inputProps}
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
  const typed = useTypedText(Number.isFinite(value) ? String(value) : '');
  return (
    <NumberTextField
      {...frame}
      text={typed.text}
      inputProps={typed.fieldProps}
      onText={(text, unreadable) => {
        typed.keep(text);
        if (!unreadable) onValue(numberFieldValue(text));
      }}
    />
  );
}
