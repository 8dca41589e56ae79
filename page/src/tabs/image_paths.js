const IMAGE_PATH = /\.(png|jpg|jpeg|gif|webp|bmp|svg)$/i;

export function isImagePath(path) {
  return typeof path === 'string' && IMAGE_PATH.test(path);
}
