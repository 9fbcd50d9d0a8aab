// A labelled native select of the editor's views: the label is tied to it, and a choice hands the
// chosen option's value on.
import { useId } from 'react';
import '../ui/field.css';
import './SelectField.css';

export interface SelectOption<T extends string> {
  value: T;
  label: string;
  // Shown but not choosable (a type that needs something there is none of yet).
  disabled?: boolean;
}

export interface SelectFieldProps<T extends string> {
  label: string;
  value: T;
  options: ReadonlyArray<SelectOption<T>>;
  onChange(value: T): void;
  // Read by assistive technology only.
  hideLabel?: boolean;
  disabled?: boolean;
  className?: string;
}

export function SelectField<T extends string>({ label, value, options, onChange, hideLabel, disabled, className }: SelectFieldProps<T>) {
  const id = useId();
  return (
    <div className={`select-field${className ? ` ${className}` : ''}`}>
      <label className={hideLabel ? 'select-field__label visually-hidden' : 'select-field__label'} htmlFor={id}>
        {label}
      </label>
      <span className="select-field__control">
        <select
          id={id}
          className="field-control select-field__input"
          value={value}
          disabled={disabled}
          onChange={(event) => {
            const chosen = options.find((option) => option.value === event.target.value);
            if (chosen) onChange(chosen.value);
          }}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value} disabled={option.disabled}>
              {option.label}
            </option>
          ))}
        </select>
      </span>
    </div>
  );
}
