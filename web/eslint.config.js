// ESLint over the whole web project (not the build output): the recommended JavaScript and
// TypeScript rules, which need no type information and so stay quick, and React's rules of hooks
// with complete dependency lists. `npm run lint` allows no warning.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'coverage/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  // The page and what its unit tests render.
  { files: ['src/**', 'test-support/**'], languageOptions: { globals: globals.browser } },
  // The service worker.
  { files: ['public/**/*.js'], languageOptions: { globals: globals.serviceworker } },
  // Node programs: the build's scripts, the browser tests and benchmarks (whose callbacks passed to
  // the page run in the browser) and the configuration files.
  {
    files: ['scripts/**', 'e2e/**', 'bench/**', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
