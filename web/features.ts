// Every feature's manifest, found by one glob and handed to the registry at start.
import { registerFeatures, type FeatureManifest } from './core/features';

const found = import.meta.glob<FeatureManifest>('./**/feature.tsx', { eager: true, import: 'default' });
registerFeatures(
  Object.keys(found)
    .sort()
    .map((path) => found[path]!),
);
