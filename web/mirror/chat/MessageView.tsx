// One message of the conversation: the member's bubble (pictures above the text) or a reply
// drawn line by line with its illustrations at their place, a copy action and read-aloud.
import { Fragment } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';
import { ReadAloudButton } from '../voice/ReadAloudButton';
import type { ChatMessage } from './messages';
import type { Streaming } from './session';
import { marksImage, replyLines, splitAtCut, withoutImageBlock } from './text';

const COPIED_MS = 1600;
const SAVED_MS = 2200;

function Lines({ text }: { text: string }) {
  const lines = replyLines(text);
  return (
    <>
      {lines.map((spans, i) => (
        <Fragment key={i}>
          {i > 0 && <br />}
          {spans.map((s) => (s.bold ? <strong>{s.text}</strong> : s.text))}
        </Fragment>
      ))}
    </>
  );
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
    return ok;
  }
}

function CopyButton({ text }: { text: string }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const press = async () => {
    if (!(await copyText(text))) return;
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <button type="button" class="ec-mini" onClick={() => void press()}>
      {t(copied ? 'espejo.msg.copiado' : 'espejo.msg.copiar')}
    </button>
  );
}

/** A generated picture full size, with saving as `espejo-<ms>.png`. */
function Viewer({ src, onClose }: { src: string; onClose: () => void }) {
  const t = useT();
  const [line, setLine] = useState<string | null>(null);
  useEscape(onClose);
  const save = () => {
    try {
      const a = document.createElement('a');
      a.href = src;
      a.download = `espejo-${Date.now()}.png`;
      a.click();
      setLine(t('espejo.img.guardada'));
    } catch {
      setLine(t('espejo.img.errGuardar'));
    }
    setTimeout(() => setLine(null), SAVED_MS);
  };
  return (
    <div class="ec-viewer" role="dialog" aria-label={t('espejo.img.verAria')} onClick={onClose}>
      <img src={src} alt="" onClick={(e) => e.stopPropagation()} />
      <div class="ec-viewer__actions" onClick={(e) => e.stopPropagation()}>
        <button type="button" class="ec-btn" onClick={save}>
          {t('espejo.img.guardar')}
        </button>
        <button type="button" class="ec-btn" onClick={onClose}>
          {t('espejo.uso.cerrar')}
        </button>
        {line && <span role="status">{line}</span>}
      </div>
    </div>
  );
}

function Pictures({ slots }: { slots: Array<string | null> }) {
  const t = useT();
  const [open, setOpen] = useState<string | null>(null);
  return (
    <div class="ec-gen">
      {slots.map((s, i) =>
        s === null ? (
          <div key={i} class="ec-gen__pending" aria-busy="true" />
        ) : s === 'x' ? (
          <p key={i} class="ec-gen__failed">
            {t('espejo.gen.fallo')}
          </p>
        ) : (
          <button
            key={i}
            type="button"
            class="ec-gen__open"
            aria-label={t('espejo.img.verAria')}
            onClick={() => setOpen(s)}
          >
            <img class="ec-gen__img" src={s} alt="" data-testid="espejo-ilustracion" />
          </button>
        ),
      )}
      {open && <Viewer src={open} onClose={() => setOpen(null)} />}
    </div>
  );
}

export function MessageView({
  message,
  waiting,
  onReplay,
}: {
  message: ChatMessage;
  waiting: boolean;
  onReplay: (text: string) => void;
}) {
  const t = useT();
  const bodyRef = useRef<HTMLDivElement>(null);
  if (message.role === 'user') {
    const text = withoutImageBlock(message.content);
    const imgs = message.imgs ?? [];
    return (
      <div class="ec-msg ec-msg--user" data-role="user">
        {imgs.length > 0 && (
          <div class={`ec-user-imgs${waiting ? ' is-scanning' : ''}`}>
            {imgs.map((src, i) => (
              <img key={i} src={src} alt="" />
            ))}
            {waiting && <span class="ec-scan">◈ {t('espejo.img.contemplando')}</span>}
          </div>
        )}
        {imgs.length === 0 && marksImage(message.content) && (
          <p class="ec-dissolved">{t('espejo.img.disuelta')}</p>
        )}
        {text && <div class="ec-bubble">{text}</div>}
      </div>
    );
  }
  const slots = message.genImgs ?? [];
  const [before, after] = splitAtCut(message.content, message.genCut, slots.length > 0);
  return (
    <div class={`ec-msg ec-msg--reply${message.soft ? ' is-soft' : ''}`} data-role="assistant">
      <div class="ec-reply" ref={bodyRef}>
        <Lines text={before} />
        {slots.length > 0 && <Pictures slots={slots} />}
        {after && <Lines text={after.replace(/^\n+/, '')} />}
      </div>
      {message.genNota && (
        <p class="ec-gen__note">
          {t(message.genNota === 'eco' ? 'espejo.img.noViajo' : 'espejo.img.sinEscenas')}
        </p>
      )}
      <div class="ec-msg__actions">
        <CopyButton text={message.content} />
        {!message.soft && (
          <button type="button" class="ec-mini" onClick={() => onReplay(message.content)}>
            {t('espejo.msg.presencia')}
          </button>
        )}
        {!message.soft && <ReadAloudButton reply={message.content} shown={() => bodyRef.current} />}
      </div>
    </div>
  );
}

/** The reply while it arrives: the pending dots, the deep-reflection line, or the growing text. */
export function StreamingView({ streaming }: { streaming: Streaming }) {
  const t = useT();
  return (
    <div class="ec-msg ec-msg--reply is-streaming" data-testid="espejo-stream">
      {streaming.text ? (
        <div class="ec-reply">
          <Lines text={streaming.text} />
          <span class="ec-cursor">▍</span>
        </div>
      ) : (
        <div class="ec-dots" aria-label={t('espejo.header.procesando')}>
          <span />
          <span />
          <span />
          {streaming.thinking && <em>{t('espejo.profundo.pensando')}</em>}
        </div>
      )}
    </div>
  );
}
