// The form check run before a form is sent: the first problem of its fields, as a French sentence.
type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

function label_of(field: Field): string {
  const first = field.labels?.[0];
  const text = first?.textContent?.trim();
  return text ? text : 'ce champ';
}

export function check_form(form: HTMLFormElement): string | null {
  const fields = Array.from(form.querySelectorAll<Field>('input, select, textarea')).filter(
    (f) => !f.disabled && !(f instanceof HTMLInputElement && (f.type === 'hidden' || f.type === 'submit' || f.type === 'button')),
  );
  for (const field of fields) {
    const label = label_of(field);
    const value = field.value;
    let problem: string | null = null;
    if (field.required && value.trim() === '') {
      problem = `Veuillez renseigner « ${label} ».`;
    } else if ('minLength' in field && field.minLength > 0 && value !== '' && [...value].length < field.minLength) {
      problem = `Le champ « ${label} » doit contenir au moins ${field.minLength} caractères.`;
    } else if (field.validity.patternMismatch || field.validity.typeMismatch) {
      problem = `Le format du champ « ${label} » est invalide.`;
    } else if (field.validity.badInput) {
      problem = `Veuillez vérifier le champ « ${label} ».`;
    }
    if (problem) {
      field.focus();
      return problem;
    }
  }
  return null;
}
