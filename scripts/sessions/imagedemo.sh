# Scripted imagedemo session, sourced by scripts/session.sh (which gives xs, key,
# $shots and $prog): the test pattern, then its grey image, Sobel edges and
# hue, one soft key each, back to the picture, and EXIT.

xs sleep 300 shot "$shots/imagedemo-1-picture.png"
xs $(key 1) sleep 300 shot "$shots/imagedemo-2-grey.png"
xs $(key 2) sleep 300 shot "$shots/imagedemo-3-edges.png"
xs $(key 3) sleep 300 shot "$shots/imagedemo-4-hue.png"
xs $(key 3) sleep 300 shot "$shots/imagedemo-5-picture-again.png"
xs $(key 4)
wait "$prog" || true
