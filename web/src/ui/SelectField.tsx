// A labelled choice: a native select whose label is tied to it; every choice hands the chosen
// value on.
import { useId, type SelectHTMLAttributes } from 'react';
import './SelectField.css';

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SelectFieldProps<V extends string>
  extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'onChange' | 'value' | 'id'> {
  label: string;
  value: V;
  options: readonly SelectOption<V>[];
  onChange(value: V): void;
  // Read by assistive technology only.
  hideLabel?: boolean;
}

export function SelectField<V extends string>({ label, value, options, onChange, hideLabel, className, ...rest }: SelectFieldProps<V>) {
  const id = useId();
  return (
    <div className={`select-field${className ? ` ${className}` : ''}`}>
      <label className={hideLabel ? 'select-field__label visually-hidden' : 'select-field__label'} htmlFor={id}>
        {label}
      </label>
      <select
        id={id}
        className="select-field__input"
        value={value}
        onChange={(event) => onChange(event.target.value as V)}
        {...rest}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
