// The stored sound and haptics switches, read by the facade before the engine has loaded.
export const SND_KEY = 'hcy-snd-on';
export const HPT_KEY = 'hcy-hpt-on';
