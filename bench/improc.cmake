# The image benchmark compares with OpenCV, single-threaded, when it is
# installed (Debian: libopencv-dev); without it the benchmark still runs
# against the memory floor and fread/fwrite. The library never uses OpenCV.
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
if(TARGET bench_improc)
  if(OpenCV_FOUND)
    target_compile_definitions(bench_improc PRIVATE TALVIK_HAVE_OPENCV=1)
    target_include_directories(bench_improc SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(bench_improc PRIVATE ${OpenCV_LIBS})
  else()
    message(STATUS "OpenCV not found: bench_improc runs without the OpenCV comparison")
  endif()
endif()
