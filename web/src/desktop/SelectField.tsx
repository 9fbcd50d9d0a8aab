// A labelled native select of the editor's views: the label is tied to it, and a choice hands the
// chosen option's value on. The closed select shows the chosen option's whole text, wrapped onto
// more lines where it is wider than the field ("Off (first press executes ON sequence)" beside
// the deck): a native select cuts its text at its edge, so the text is drawn over it, and the
// select, under it, takes the text's height and still opens its list, takes the keys and is what
// assistive technology reads.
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

// What the closed select shows: the chosen option, or the first choosable one, which the select
// falls back to when its value matches none.
export function shownOption<T extends string>(options: ReadonlyArray<SelectOption<T>>, value: T): SelectOption<T> | undefined {
  return options.find((option) => option.value === value) ?? options.find((option) => !option.disabled);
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
        <span className="select-field__face" aria-hidden="true">
          {shownOption(options, value)?.label}
        </span>
      </span>
    </div>
  );
}
