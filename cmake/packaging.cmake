# What is installed where, the Windows version resources, and the Debian package that CPack
# makes (cpack -G DEB). The Windows zip is what cmake --install puts in a folder, zipped by
# scripts/package.sh.

set(package_name unpack-assets)
set(package_contact "The unpack_assets developers <unpack-assets@example.org>")
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "The unpack_assets developers")
set(CPACK_PACKAGE_CONTACT "${package_contact}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts a game's asset archives to BMP and PNG files")
set(CPACK_STRIP_FILES ON)
# Folders made by installing are 755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The pages of docs/ for players, which the Windows zip carries too; the Debian package
# carries every page, the developers' as well, beside the README that links them.
set(player_pages unpacking packing bmp-files transaction mods mod-manager windows formats)
set(developer_pages building performance)
set(page_pictures docs/message-box.png docs/message-box-windows.png docs/pack-assets-windows.png docs/mod-manager.png)

# A text file for Windows users: the version filled in, CRLF line ends. NAME may hold a
# folder (docs/packing.txt). The text is read when CMake configures, so an edit of the
# source configures again.
function(add_windows_text source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  # A page's links to the other pages name them as the zip holds them: [mods.md](mods.md)
  # becomes [mods.txt](mods.txt).
  if(source MATCHES "^docs/[^/]*\\.md$")
    string(REGEX REPLACE "\\[([a-z-]+)\\.md\\]\\(([a-z-]+)\\.md([)#])" "[\\1.txt](\\2.txt\\3" text "${text}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/windows-text/${name} "${text}")
  get_filename_component(folder ${name} DIRECTORY)
  if(folder STREQUAL "")
    set(folder .)
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/windows-text/${name} DESTINATION ${folder})
endfunction()

if(WIN32)
  enable_language(RC)
  # The icons are drawn in cmake/icons and made into .ico files at build time.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  foreach(program unpack_assets pack_assets mod_manager)
    set(description "Converts a game's asset archives to BMP and PNG files")
    set(icon_name allegro_icon)
    if(program STREQUAL pack_assets)
      set(description "Packs edited pictures back into a game's asset archives")
      set(icon_name 1)
    elseif(program STREQUAL mod_manager)
      set(description "Shows a game's pictures and mods, and installs them")
      set(icon_name 1)
    endif()
    set(icon_file ${CMAKE_BINARY_DIR}/${program}.ico)
    set(manifest_file ${CMAKE_BINARY_DIR}/${program}.manifest)
    add_custom_command(OUTPUT ${icon_file}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_icon.py
              ${PROJECT_SOURCE_DIR}/cmake/icons/${program}.icon ${icon_file}
      DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_icon.py ${PROJECT_SOURCE_DIR}/cmake/icons/${program}.icon VERBATIM)
    configure_file(cmake/windows.manifest.in ${manifest_file} @ONLY)
    configure_file(cmake/version.rc.in ${CMAKE_BINARY_DIR}/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/${program}.rc ${icon_file})
    set_source_files_properties(${CMAKE_BINARY_DIR}/${program}.rc PROPERTIES OBJECT_DEPENDS "${icon_file};${manifest_file}")
  endforeach()

  # The zip: unzipped into the game's folder it is the whole set-up, the programs with
  # the folders they write into.
  install(TARGETS unpack_assets pack_assets mod_manager RUNTIME DESTINATION .)
  add_windows_text(docs/windows/README.txt README.txt)
  # The players' pages, as text that Notepad opens, with the pictures they show.
  foreach(page ${player_pages})
    add_windows_text(docs/${page}.md docs/${page}.txt)
  endforeach()
  install(FILES ${page_pictures} DESTINATION docs)
  add_windows_text(LICENSE LICENSE.txt)
  # Allegro is linked in, so its licence goes along; build-windows.sh keeps it beside the
  # library, from the source it was built from.
  get_filename_component(allegro_prefix ${ALLEGRO_INCLUDE_DIR} DIRECTORY)
  if(EXISTS ${allegro_prefix}/license.txt)
    add_windows_text(${allegro_prefix}/license.txt allegro-license.txt)
  endif()
  # The mod reader's zips are read by libzip, built on zlib: their licences go along too,
  # libzip's kept beside it by build-windows.sh, zlib's as Debian's copyright file of the
  # mingw build that is linked.
  get_filename_component(libzip_prefix ${LIBZIP_INCLUDE_DIR} DIRECTORY)
  if(EXISTS ${libzip_prefix}/license.txt)
    add_windows_text(${libzip_prefix}/license.txt libzip-license.txt)
  endif()
  if(EXISTS /usr/share/doc/libz-mingw-w64-dev/copyright)
    add_windows_text(/usr/share/doc/libz-mingw-w64-dev/copyright zlib-license.txt)
  endif()
  # The window is drawn with FLTK, which reads PNG pictures with libpng: their licences,
  # kept beside them by build-windows.sh.
  get_filename_component(fltk_prefix ${FLTK_INCLUDE_DIR} DIRECTORY)
  get_filename_component(libpng_prefix ${PNG_STATIC_LIBRARY} DIRECTORY)
  get_filename_component(libpng_prefix ${libpng_prefix} DIRECTORY)
  foreach(library fltk libpng)
    if(EXISTS ${${library}_prefix}/license.txt)
      add_windows_text(${${library}_prefix}/license.txt ${library}-license.txt)
    endif()
  endforeach()
  install(DIRECTORY DESTINATION bmp)
  install(DIRECTORY DESTINATION png)
  # scripts/package.sh zips what cmake --install puts in a folder.
else()
  include(GNUInstallDirs)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package_name})
  install(TARGETS unpack_assets pack_assets mod_manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' notes of their versions (.comment) are of no use in an installed program.
  install(CODE "foreach(program unpack_assets pack_assets mod_manager)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
  endforeach()")

  # Manual pages, with the version in their footers, compressed as Debian wants them.
  set(man_pages)
  foreach(program unpack_assets pack_assets mod_manager)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/man/${program}.1)
    file(READ docs/man/${program}.1 text)
    string(REPLACE "\"unpack_assets\" \"User Commands\"" "\"unpack_assets ${PROJECT_VERSION}\" \"User Commands\""
           text "${text}")
    file(WRITE ${page} "${text}")
    add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nf -k ${page} DEPENDS ${page} docs/man/${program}.1
                       VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The window in the desktop's menu, with its icon, drawn as the Windows one is.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(icon_png ${CMAKE_BINARY_DIR}/mod_manager.png)
  add_custom_command(OUTPUT ${icon_png}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_icon.py
            ${PROJECT_SOURCE_DIR}/cmake/icons/mod_manager.icon ${CMAKE_BINARY_DIR}/mod_manager.ico ${icon_png}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_icon.py ${PROJECT_SOURCE_DIR}/cmake/icons/mod_manager.icon VERBATIM)
  add_custom_target(mod_manager_icon ALL DEPENDS ${icon_png})
  install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES cmake/mod_manager.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The Debian changelog and copyright file, which a package's documentation must hold.
  configure_file(cmake/debian-changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
                     COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
                     DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES README.md CHANGELOG.md ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc_dir})
  # The pages the README links to, where its links find them.
  set(pages)
  foreach(page ${player_pages} ${developer_pages})
    list(APPEND pages docs/${page}.md)
  endforeach()
  install(FILES ${pages} ${page_pictures} DESTINATION ${doc_dir}/docs)
  install(FILES cmake/debian-copyright DESTINATION ${doc_dir} RENAME copyright)
  # The licence is in the copyright file too, which is where a Debian package keeps it; an
  # install from source has it under its own name as well.
  install(FILES LICENSE DESTINATION ${doc_dir} COMPONENT licence)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};unpack_assets;Unspecified;/")

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debian's synopsis is the summary above; this is the text below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "unpack_assets converts every image of a game's image archive
(gx00.idx, gx00.dat; 16-bit 5-6-5 pixels) into a 24-bit BMP file in
bmp/, and copies every PNG file of its PNG library (pnglib.idx,
pnglib.dat), byte for byte, into png/. Its companion pack_assets packs
edited pictures back into the four archive files, installs them into the
game with an undo, and makes and installs mods; mod_manager is a window
where players see the game's pictures and their mods, set their order,
install and undo.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  include(CPack)
endif()
