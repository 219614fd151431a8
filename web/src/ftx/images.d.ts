// Images imported by the page's code become data: URLs in the bundle.
declare module '*.png' {
  const url: string;
  export default url;
}
