import { render } from 'preact';
import { AppFrame } from './shell/AppFrame';

const root = document.getElementById('root');
if (!root) throw new Error('Falta <div id="root"> en index.html');
render(<AppFrame />, root);
