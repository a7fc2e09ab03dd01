// Imported first by the entry module so the black box is recording before the interface
// runtime and the rest of the application evaluate.
import { startBlackBox } from '../blackbox';

startBlackBox('web');
