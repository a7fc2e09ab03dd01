// The layer's round back button, named for where it leads.
import { BackGlyph } from '../../core/ui';

export function BackButton({
  label,
  onClick,
  testId,
}: {
  label: string;
  onClick: () => void;
  testId: string;
}) {
  return (
    <button type="button" class="prc-round" aria-label={label} onClick={onClick} data-testid={testId}>
      <BackGlyph />
    </button>
  );
}
