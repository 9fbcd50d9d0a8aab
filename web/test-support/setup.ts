// Vitest set-up for jsdom tests: every rendered tree is unmounted after its test, and the find and
// wait helpers wait long enough for a loaded machine (they end as soon as what they wait for shows).
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { WAIT_DEADLINE_MS } from './deadlines';

configure({ asyncUtilTimeout: WAIT_DEADLINE_MS });

afterEach(() => cleanup());
