// What a feature hands the crew-member picker and what it answers for each invitee.

/** A member chosen in the picker: a contact or community member by id, or an e-mail address. */
export interface CrewTarget {
  id?: string;
  email?: string;
  alias: string | null;
}

/** An invitation's answer as the server gives it: `ok` (maybe `already_invited`), or `error` with its code. */
export interface InviteOutcome {
  ok?: boolean;
  error?: string | null;
  already_invited?: boolean;
  alias?: string | null;
}

export interface CrewPickerProps {
  /** Several members at once ("Invitar (n)"), or the first tap confirms. */
  multiple: boolean;
  /** Ids shown as already present, which cannot be chosen. */
  present: readonly string[];
  /** Sends the invitations: one outcome per target, in order. */
  invite(targets: CrewTarget[]): Promise<InviteOutcome[]>;
  onClose(): void;
}
