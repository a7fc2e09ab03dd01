// Page tests start as the running page ends up: every feature registered and every text
// group loaded (a screen under test has no loader bringing its texts).
import { addGroup, type TextGroup } from './core/i18n';
import './features';

const groups = import.meta.glob<TextGroup>('./**/texts.ts', { eager: true, import: 'default' });
for (const group of Object.values(groups)) addGroup(group);
