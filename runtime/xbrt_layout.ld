/* Linked by lld into the runtime library after its default layout (see CMakeLists.txt): the
   cold parts of functions (blocks the compiler expects never to run) go after the call stubs
   into other libraries, so that the code run at loading (.init, the static initialisers) and
   the stubs lie next to each other in one 64 KB window, and the cold parts away from the code
   that runs. */
SECTIONS
{
  .text.unlikely : { *(.text.unlikely .text.unlikely.*) }
}
INSERT AFTER .plt;
