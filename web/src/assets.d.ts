// Modules the bundler resolves itself: file addresses and stylesheets.
declare module '*?url' {
  const url: string;
  export default url;
}
declare module '*.css';
declare module '*?inline' {
  const text: string;
  export default text;
}
declare module '*.json' {
  const data: unknown;
  export default data;
}

declare module 'tesseract.js/dist/tesseract.esm.min.js' {
  const tesseract: unknown;
  export default tesseract;
}
