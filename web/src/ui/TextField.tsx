// A labelled text field: the label is tied to the input, and every change hands the new text on.
import { useId, type InputHTMLAttributes, type Ref } from 'react';
import './field.css';
import './TextField.css';

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value' | 'id'> {
  label: string;
  value: string;
  onChange(text: string): void;
  inputRef?: Ref<HTMLInputElement>;
  // Shown beside the label for assistive technology only.
  hideLabel?: boolean;
  monospace?: boolean;
}

export function TextField({ label, value, onChange, inputRef, hideLabel, monospace, className, type = 'text', ...rest }: TextFieldProps) {
  const id = useId();
  return (
    <div className={`text-field${className ? ` ${className}` : ''}`}>
      <label className={hideLabel ? 'text-field__label visually-hidden' : 'text-field__label'} htmlFor={id}>
        {label}
      </label>
      <input
        ref={inputRef}
        id={id}
        className={`field-control text-field__input${monospace ? ' text-field__input--mono' : ''}`}
        type={type}
        value={value}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      />
    </div>
  );
}
