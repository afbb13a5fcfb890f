// The form check run before a form is sent: the first problem of its fields, as a French sentence.
export type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

// Narrow no-break spaces inside the French quotation marks.
const open_quote = '«\u202f';
const close_quote = '\u202f»';

function label_of(field: Field): string {
  const first = field.labels?.[0];
  const text = first?.textContent?.trim();
  return text ? text : 'ce champ';
}

/** The problem of one field, or null when it is acceptable. */
export function field_problem(field: Field): string | null {
  const label = `${open_quote}${label_of(field)}${close_quote}`;
  const value = field.value;
  if (field.required && value.trim() === '') return `Veuillez renseigner ${label}.`;
  if ('minLength' in field && field.minLength > 0 && value !== '' && [...value].length < field.minLength) {
    return `Le champ ${label} doit contenir au moins ${field.minLength}\u00a0caractères.`;
  }
  if (field.validity.patternMismatch || field.validity.typeMismatch) return `Le format du champ ${label} est invalide.`;
  if (field.validity.badInput) return `Veuillez vérifier le champ ${label}.`;
  return null;
}

function fields_of(form: HTMLFormElement): Field[] {
  return Array.from(form.querySelectorAll<Field>('input, select, textarea')).filter(
    (f) => !f.disabled && !(f instanceof HTMLInputElement && (f.type === 'hidden' || f.type === 'submit' || f.type === 'button')),
  );
}

/** The first failing field and its sentence; the field is focused. */
export function first_problem(form: HTMLFormElement): { field: Field; message: string } | null {
  for (const field of fields_of(form)) {
    const message = field_problem(field);
    if (message) {
      field.focus();
      return { field, message };
    }
  }
  return null;
}

export function check_form(form: HTMLFormElement): string | null {
  return first_problem(form)?.message ?? null;
}
