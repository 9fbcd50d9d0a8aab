// The editor's buttons: a native button that never submits a form by accident, in one of four
// looks.
import { forwardRef, type ButtonHTMLAttributes } from 'react';
import './Button.css';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: 'normal' | 'small';
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'secondary', size = 'normal', className, type = 'button', ...rest },
  ref,
) {
  const classes = `button button--${variant}${size === 'small' ? ' button--small' : ''}${className ? ` ${className}` : ''}`;
  return <button ref={ref} type={type} className={classes} {...rest} />;
});
