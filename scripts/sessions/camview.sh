# Scripted camview session, sourced by scripts/session.sh (which gives xs, key,
# $shots and $prog): the live picture, then Grey, Sobel, Laplace and Hue (one
# touch of the first soft key each), a snapshot, and EXIT.

xs sleep 1500 shot "$shots/camview-1-colour.png"
xs $(key 1) sleep 1200 shot "$shots/camview-2-grey.png"
xs $(key 1) sleep 1200 shot "$shots/camview-3-sobel.png"
xs $(key 1) sleep 1200 shot "$shots/camview-4-laplace.png"
xs $(key 1) sleep 1200 shot "$shots/camview-5-hue.png"
xs $(key 3) sleep 500 shot "$shots/camview-6-snapshot.png"
xs $(key 4)
wait "$prog" || true
