// The browser's title names the screen first, then the product.
export const PRODUCT = 'Quentrovia Studio';

export function set_page_title(screen: string | null) {
  document.title = screen ? `${screen} · ${PRODUCT}` : PRODUCT;
}
