// Appended to the compiled module (emscripten --post-js): the few steps that need both a page
// object and the module's GL tables — adopting a WebGL2 context the page created, and filling a
// texture straight from a canvas, image bitmap or video frame with straight (unpremultiplied) alpha.
Module['vtAdoptContext'] = function (context) {
  var handle = GL.registerContext(context, { majorVersion: 2, minorVersion: 0, enableExtensionsByDefault: 0 });
  GL.makeContextCurrent(handle);
  return handle;
};
Module['vtUploadSource'] = function (name, source) {
  var gl = GLctx;
  gl.bindTexture(gl.TEXTURE_2D, GL.textures[name]);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, source);
};
