// Put in front of probe_page.js by tests that need the web view's video decoder to stop answering,
// as a decoder that hangs on a file does: while window.__zentuHoldDecoding is true, every
// WebCodecs VideoDecoder of the page (those made before included) takes the chunks it is given and
// never gives a picture, and its flush never settles. Set it false and new chunks decode again.
if (typeof VideoDecoder === 'function' && !window.__zentuDecoderWrapped) {
  window.__zentuDecoderWrapped = true;
  window.__zentuHoldDecoding = false;
  const Real = VideoDecoder;
  const real = { decode: Real.prototype.decode, flush: Real.prototype.flush };
  Real.prototype.decode = function decode(chunk) {
    if (window.__zentuHoldDecoding) return undefined;
    return real.decode.call(this, chunk);
  };
  Real.prototype.flush = function flush() {
    if (window.__zentuHoldDecoding) return new Promise(() => {});
    return real.flush.call(this);
  };
}
