// Page globals the tests read inside the browser: the desktop window's bridge object.
import type {} from '../../src/core/runtime';
