// The alert section under the view: the program's own server failure, the last status refresh
// failure and the launch-at-login failure, each on its own line; absent while all are empty.
import { memo } from 'react';
import type { AlertModel } from './model/useDesktopModel';
import './AlertSection.css';

export const AlertSection = memo(function AlertSection({ model }: { model: AlertModel }) {
  if (!model.hasErrors) return null;
  const lines = [
    model.serverError === '' ? '' : `Server error: ${model.serverError}`,
    model.refreshError,
    model.startupError,
  ].filter((line) => line !== '');
  return (
    <section className="alert-section" role="alert" aria-label="Alerts">
      {lines.map((line, index) => (
        <p key={index} className="alert-section__line">
          {line}
        </p>
      ))}
    </section>
  );
});
