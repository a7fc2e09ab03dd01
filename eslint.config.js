import tseslint from 'typescript-eslint';

// Import boundaries of the page: core imports no feature and no shell; a feature area
// (and each practice) reaches the others only through events, slots and helpers in core.
const areas = [
  'shell',
  'radar',
  'practice',
  'mirror',
  'decoders',
  'holoteca',
  'simulators',
  'community',
  'profile',
];
const message =
  'Features reach one another only through events, the feature manifests and helpers in web/core.';
const forbid = (regex) => ({ 'no-restricted-imports': ['error', { patterns: [{ regex, message }] }] });
const others = (area) => areas.filter((a) => a !== area).join('|');
// Modules at web/practice/ that every practice may import.
const practiceShared = '(practiceDay|attempts|swipe|pressGesture|practice\\.css|useMemberLayer|useClock|dayTask|pillarColours)$';

export default tseslint.config(
  { ignores: ['build/**', 'node_modules/**', 'test-results/**'] },
  ...tseslint.configs.recommended,
  {
    files: ['web/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Text groups add their keys with `interface TextKeys extends Record<…> {}`.
      '@typescript-eslint/no-empty-object-type': ['error', { allowInterfaces: 'with-single-extends' }],
    },
  },
  {
    files: ['web/core/**/*.{ts,tsx}'],
    rules: forbid(`^(\\.\\./)+(${areas.join('|')})(/|$)`),
  },
  ...areas
    .filter((area) => area !== 'practice')
    .map((area) => ({
      files: [`web/${area}/**/*.{ts,tsx}`],
      rules: forbid(`^(\\.\\./)+(${others(area)})(/|$)`),
    })),
  // One practice never imports another: from web/practice/<name>/ a path may not step into a
  // sibling, only into the helpers the practices share (the modules at web/practice/ itself).
  {
    files: ['web/practice/*/*.{ts,tsx}'],
    rules: forbid(`^\\.\\./(?!${practiceShared})[a-zA-Z]|^\\.\\./\\.\\./(${others('practice')})(/|$)`),
  },
  {
    files: ['web/practice/*/*/*.{ts,tsx}'],
    rules: forbid(
      `^\\.\\./\\.\\./(?!${practiceShared})[a-zA-Z]|^\\.\\./\\.\\./\\.\\./(${others('practice')})(/|$)`,
    ),
  },
);
