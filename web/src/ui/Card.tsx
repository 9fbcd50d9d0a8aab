// A titled card of a view.
import { useId, type ReactNode } from 'react';
import './Card.css';

export interface CardProps {
  title: string;
  className?: string;
  // For controls labelled by the card's title.
  headingId?: string;
  children: ReactNode;
}

export function Card({ title, className, headingId: givenHeadingId, children }: CardProps) {
  const ownHeadingId = useId();
  const headingId = givenHeadingId ?? ownHeadingId;
  return (
    <section className={`card${className ? ` ${className}` : ''}`} aria-labelledby={headingId}>
      <h2 id={headingId} className="card__title">
        {title}
      </h2>
      {children}
    </section>
  );
}
